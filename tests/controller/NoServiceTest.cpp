// A client whose settings name no service (the placeholders under ".invalid", as in a fresh
// installation): it says so, and how to start the local service, instead of firewall and proxy
// troubleshooting, and it does not ask the placeholder update server at all.
#include "ClientApplication.h"
#include "OnModal.h"
#include "RunningController.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/ConnectionFailureNotificationDialog.h"

#include "config/SettingsKeys.h"
#include "tests/harness/GuiTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

namespace {

TEST(NoService, theStartSaysNoServiceIsConfiguredAndHowToStartTheLocalOne)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ASSERT_TRUE(store().topLevelString(SettingsKeys::ADDRESS_OF_WEB_DB, QString()).isEmpty());
    store().writeBool(SettingsKeys::CREATE_CONN_LOG, true);
    QString text;
    bool troubleshooting = false;
    auto failure = OnModal::of<ConnectionFailureNotificationDialog>([&](ConnectionFailureNotificationDialog* dialog) {
        troubleshooting = true;
        dialog->reject();
    });
    auto box = OnModal::of<QMessageBox>([&](QMessageBox* message) {
        text = message->text();
        saveGrab(message, "no-service-configured");
        message->accept();
    });
    clientApplication().init();
    ASSERT_TRUE(processEventsUntil([&] { return box->done; }, kWaitMs)) << connectionLog().constData();
    EXPECT_FALSE(troubleshooting);
    EXPECT_TRUE(text.startsWith("No meeting service is configured for Orvane.")) << text.toStdString();
    EXPECT_TRUE(text.contains("scripts/run.sh")) << text.toStdString();
    EXPECT_TRUE(text.contains(store().applicationDirectory() + "/config.ini")) << text.toStdString();
    EXPECT_TRUE(logHolds("No update server is configured"));
    EXPECT_FALSE(connectionLog().contains("update.orvane.invalid"));
}

} // namespace
