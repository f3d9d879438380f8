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
</TS>
