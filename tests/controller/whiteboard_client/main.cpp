// The client program with a whiteboard panel after the main window's own panels, for the
// end-to-end whiteboard tests; the product's panel list has none.
#include "controller/Application.h"
#include "controller/ClientProgram.h"
#include "ui/mainwindow/MainWindow.h"
#include "whiteboard/WhiteboardPanel.h"

int main(int argc, char** argv)
{
    return runClientProgram(argc, argv, [](Application& application) {
        MainWindow* window = application.mainWindow();
        window->panelList().append(new WhiteboardPanel);
        window->updateActionButtons();
    });
}
