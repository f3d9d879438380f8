<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>BalloonTooltip</name>
    <message>
        <source>Show this balloon help tip.</source>
        <translation>Diesen Hilfetipp anzeigen.</translation>
    </message>
</context>
<context>
    <name>BecomePresenterRequestDialog</name>
    <message>
        <source>Switch Presenter Request</source>
        <translation>Anfrage zum Präsentatorwechsel</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>You have been asked to become the presenter.
Do you accept?</source>
        <translation>Sie wurden gebeten, Präsentator zu werden.
Nehmen Sie an?</translation>
    </message>
    <message>
        <source>You have been asked to become the presenter 
and allow remote control.Do you accept?</source>
        <translation>Sie wurden gebeten, Präsentator zu werden 
und die Fernsteuerung zu erlauben. Nehmen Sie an?</translation>
    </message>
    <message>
        <source>Before you accept by clicking "Yes", please close all confidential windows.</source>
        <translation>Bitte schließen Sie alle vertraulichen Fenster, bevor Sie mit "Ja" annehmen.</translation>
    </message>
    <message>
        <source>Back Monitor</source>
        <translation>Kontrollmonitor</translation>
    </message>
</context>
<context>
    <name>DLVTray</name>
    <message>
        <source>Session will expire in
10 minutes.</source>
        <translation>Die Sitzung endet in
10 Minuten.</translation>
    </message>
    <message>
        <source>Session will expire in
5 minutes.</source>
        <translation>Die Sitzung endet in
5 Minuten.</translation>
    </message>
    <message>
        <source>Session will expire in
one minute.</source>
        <translation>Die Sitzung endet in
einer Minute.</translation>
    </message>
</context>
<context>
    <name>Dlv</name>
    <message>
        <source>Exiting...</source>
        <translation>Wird beendet...</translation>
    </message>
    <message>
        <source>SESSION PAUSED</source>
        <translation>SITZUNG ANGEHALTEN</translation>
    </message>
    <message>
        <source>The participant refused to become the presenter.</source>
        <translation>Der Teilnehmer hat abgelehnt, Präsentator zu werden.</translation>
    </message>
    <message>
        <source>The participant refused to give you remote control.</source>
        <translation>Der Teilnehmer hat abgelehnt, Ihnen die Fernsteuerung zu geben.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <source>Participant List</source>
        <translation>Teilnehmerliste</translation>
    </message>
    <message>
        <source>Account Information</source>
        <translation>Kontoinformationen</translation>
    </message>
    <message>
        <source>Join Session</source>
        <translation>Sitzung beitreten</translation>
    </message>
    <message>
        <source>Profile Manager</source>
        <translation>Profilverwaltung</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Start Session</source>
        <translation>Sitzung starten</translation>
    </message>
    <message>
        <source>File Transfer</source>
        <translation>Dateiübertragung</translation>
    </message>
    <message>
        <source>Scheduler</source>
        <translation>Terminplaner</translation>
    </message>
    <message>
        <source>Back Monitor</source>
        <translation>Kontrollmonitor</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>Remote Keyboard</source>
        <translation>Ferntastatur</translation>
    </message>
    <message>
        <source>Whiteboard</source>
        <translation>Whiteboard</translation>
    </message>
    <message>
        <source>Session Toolbar</source>
        <translation>Sitzungsleiste</translation>
    </message>
    <message>
        <source>Company logo</source>
        <translation>Firmenlogo</translation>
    </message>
    <message>
        <source>Control Bar</source>
        <translation>Steuerleiste</translation>
    </message>
</context>
<context>
    <name>RemoteControlRequestDialog</name>
    <message>
        <source>Remote Control Request</source>
        <translation>Anfrage zur Fernsteuerung</translation>
    </message>
    <message>
        <source>Yes, give remote control</source>
        <translation>Ja, Fernsteuerung von Tastatur und Maus erlauben</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Do you want to give keyboard and mouse control to</source>
        <translation>Möchten Sie die Steuerung von Tastatur und Maus übergeben an</translation>
    </message>
    <message>
        <source>To regain keyboard and mouse control, press Ctrl+F12.</source>
        <translation>Mit Strg+F12 erhalten Sie die Steuerung von Tastatur und Maus zurück.</translation>
    </message>
    <message>
        <source>[participant_name]?</source>
        <translation>[participant_name]?</translation>
    </message>
</context>
<context>
    <name>SessionPasswordRequestDialog</name>
    <message>
        <source>This session is password protected.</source>
        <translation>Diese Sitzung ist kennwortgeschützt.</translation>
    </message>
    <message>
        <source>Please enter the session password.</source>
        <translation>Bitte geben Sie das Sitzungskennwort ein.</translation>
    </message>
    <message>
        <source>Session ID</source>
        <translation>Sitzungs-ID</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Kennwort</translation>
    </message>
    <message>
        <source>Join Session</source>
        <translation>Sitzung beitreten</translation>
    </message>
</context>
<context>
    <name>WaitingLoungeDialog</name>
    <message>
        <source>Please wait.</source>
        <translation>Bitte warten.</translation>
    </message>
    <message>
        <source>The session has not started yet.</source>
        <translation>Die Sitzung hat noch nicht begonnen.</translation>
    </message>
</context>
<context>
    <name>popupframeClass</name>
    <message>
        <source>Message</source>
        <translation>Nachricht</translation>
    </message>
</context>
<context>
    <name>StartFreeAccountSessionDialog</name>
    <message>
        <source>&lt;app_name&gt;</source>
        <translation>&lt;app_name&gt;</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>DLVInfoDialog</name>
    <message>
        <source>[app_name] online meetings</source>
        <translation>[app_name] Online-Meetings</translation>
    </message>
</context>
<context>
    <name>SessionSettingsPanel</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
</context>
<context>
    <name>SessionSettingsViewerWidget</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Voreinstellungen</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Konfiguration</translation>
    </message>
    <message>
        <source>Show panel always on top</source>
        <translation>Panel immer im Vordergrund</translation>
    </message>
    <message>
        <source>Show balloon help tips</source>
        <translation>Hilfetipps anzeigen</translation>
    </message>
    <message>
        <source>Create connection log</source>
        <translation>Verbindungslog anlegen</translation>
    </message>
    <message>
        <source>[app_name] version [version]</source>
        <translation>[app_name] Version [version]</translation>
    </message>
</context>
<context>
    <name>SessionSettingsWidget</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Voreinstellungen</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Konfiguration</translation>
    </message>
    <message>
        <source>Show panel always on top</source>
        <translation>Panel immer im Vordergrund</translation>
    </message>
    <message>
        <source>Show balloon help tips</source>
        <translation>Hilfetipps anzeigen</translation>
    </message>
    <message>
        <source>Create connection log</source>
        <translation>Verbindungslog anlegen</translation>
    </message>
    <message>
        <source>[app_name] version [version]</source>
        <translation>[app_name] Version [version]</translation>
    </message>
    <message>
        <source>Features</source>
        <translation>Funktionen</translation>
    </message>
    <message>
        <source>Picture Quality</source>
        <translation>Bildqualität</translation>
    </message>
    <message>
        <source>Instant screen build-up</source>
        <translation>Sofortiger Bildaufbau</translation>
    </message>
    <message>
        <source>Presenter Scale</source>
        <translation>Präsentator-Skalierung</translation>
    </message>
    <message>
        <source>Set</source>
        <translation>Setzen</translation>
    </message>
    <message>
        <source>Presenter</source>
        <translation>Präsentator</translation>
    </message>
    <message>
        <source>Viewer</source>
        <translation>Teilnehmer</translation>
    </message>
    <message>
        <source>File Transfer</source>
        <translation>Dateiübertragung</translation>
    </message>
    <message>
        <source>Whiteboard</source>
        <translation>Whiteboard</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Aufzeichnung</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Benachrichtigungen</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>Participant List</source>
        <translation>Teilnehmerliste</translation>
    </message>
    <message>
        <source>Pointer</source>
        <translation>Zeiger</translation>
    </message>
    <message>
        <source>Best speed</source>
        <translation>Beste Geschwindigkeit</translation>
    </message>
    <message>
        <source>Best quality</source>
        <translation>Beste Qualität</translation>
    </message>
</context>
<context>
    <name>SettingsPanel</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
</context>
<context>
    <name>SettingsPanelViewer</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
</context>
<context>
    <name>SettingsWidget</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Voreinstellungen</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Konfiguration</translation>
    </message>
    <message>
        <source>Show panel always on top</source>
        <translation>Panel immer im Vordergrund</translation>
    </message>
    <message>
        <source>Show balloon help tips</source>
        <translation>Hilfetipps anzeigen</translation>
    </message>
    <message>
        <source>Create connection log</source>
        <translation>Verbindungslog anlegen</translation>
    </message>
    <message>
        <source>[app_name] version [version]</source>
        <translation>[app_name] Version [version]</translation>
    </message>
    <message>
        <source>Presenter Scale</source>
        <translation>Präsentator-Skalierung</translation>
    </message>
    <message>
        <source>Pause Text</source>
        <translation>Pausentext</translation>
    </message>
    <message>
        <source>Saved Recording Location</source>
        <translation>Speicherort der Aufzeichnungen</translation>
    </message>
    <message>
        <source>Proxy Information</source>
        <translation>Proxy-Angaben</translation>
    </message>
    <message>
        <source>Proxy Address</source>
        <translation>Proxy-Adresse</translation>
    </message>
    <message>
        <source>Proxy Port</source>
        <translation>Proxy-Port</translation>
    </message>
    <message>
        <source>Proxy Type</source>
        <translation>Proxy-Typ</translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation>Nach Updates suchen</translation>
    </message>
    <message>
        <source>Select where to save recorded sessions</source>
        <translation>Speicherort für aufgezeichnete Sitzungen wählen</translation>
    </message>
    <message>
        <source>The proxy port must be a number from 1 to 65535; it was not saved.</source>
        <translation>Der Proxy-Port muss eine Zahl von 1 bis 65535 sein; er wurde nicht gespeichert.</translation>
    </message>
    <message>
        <source>Disable Windows Aero Effect</source>
        <translation>Windows-Aero-Effekt abschalten</translation>
    </message>
    <message>
        <source>Start program at computer startup</source>
        <translation>Programm beim Rechnerstart starten</translation>
    </message>
</context>
<context>
    <name>HighlightToolbar</name>
    <message>
        <source>Free Hand</source>
        <translation>Freihand</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Linie</translation>
    </message>
    <message>
        <source>Rectangle</source>
        <translation>Rechteck</translation>
    </message>
    <message>
        <source>Filled rectangle</source>
        <translation>Gefülltes Rechteck</translation>
    </message>
    <message>
        <source>Ellipse</source>
        <translation>Ellipse</translation>
    </message>
    <message>
        <source>Filled ellipse</source>
        <translation>Gefüllte Ellipse</translation>
    </message>
    <message>
        <source>Right arrow</source>
        <translation>Pfeil nach rechts</translation>
    </message>
    <message>
        <source>Left arrow</source>
        <translation>Pfeil nach links</translation>
    </message>
    <message>
        <source>Filled right arrow</source>
        <translation>Gefüllter Pfeil nach rechts</translation>
    </message>
    <message>
        <source>Filled left arrorw</source>
        <translation>Gefüllter Pfeil nach links</translation>
    </message>
    <message>
        <source>Laser pointer</source>
        <translation>Laserpointer</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Werkzeuge</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Farbe</translation>
    </message>
    <message>
        <source>Strength</source>
        <translation>Stärke</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Eraser</source>
        <translation>Radierer</translation>
    </message>
    <message>
        <source>Erase all</source>
        <translation>Alles löschen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Participants</source>
        <translation>Teilnehmer</translation>
    </message>
    <message>
        <source>All users</source>
        <translation>Alle Benutzer</translation>
    </message>
    <message>
        <source>Whiteboard</source>
        <translation>Whiteboard</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>Datei speichern</translation>
    </message>
    <message>
        <source>The picture could not be saved to %1.</source>
        <translation>Das Bild konnte nicht unter %1 gespeichert werden.</translation>
    </message>
    <message>
        <source>The whiteboard allows you to draw on your screen.[newline][newline]Right-click anywhere on your screen to switch back to your normal mouse cursor.[newline][newline]You can also allow other participants to use the whiteboard.[newline][newline]</source>
        <translation>Mit dem Whiteboard können Sie auf Ihrem Bildschirm zeichnen.[newline][newline]Ein Rechtsklick an einer beliebigen Stelle des Bildschirms bringt den normalen Mauszeiger zurück.[newline][newline]Sie können auch anderen Teilnehmern erlauben, das Whiteboard zu benutzen.[newline][newline]</translation>
    </message>
</context>
<context>
    <name>TextToolBar</name>
    <message>
        <source>Fonts</source>
        <translation>Schriftarten</translation>
    </message>
    <message>
        <source>&amp;Bold</source>
        <translation>&amp;Fett</translation>
    </message>
    <message>
        <source>&amp;Italic</source>
        <translation>&amp;Kursiv</translation>
    </message>
    <message>
        <source>&amp;Underline</source>
        <translation>&amp;Unterstrichen</translation>
    </message>
</context>
<context>
    <name>ViewerTextEditClass</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
</TS>
