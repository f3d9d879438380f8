// A host for the configuration tests that records every call in order, installed for the life of
// the object and removed again afterwards. askUser takes its answers from `answers`, front first
// (Cancel when none is left); log lines are kept apart in `logLines`, under a lock since any
// thread may log.
#pragma once

#include "config/IConfigHost.h"

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// A recorded call becomes one string, the method name followed by its arguments, such as
// "openPanel 5", so a test can compare the whole sequence with a vector of strings.
class RecordingConfigHost : public IConfigHost {
public:
    RecordingConfigHost() { IConfigHost::setInstance(this); }
    // Leaves no host installed instead of restoring an earlier one, so two of these objects should
    // not overlap in time.
    ~RecordingConfigHost() override { IConfigHost::setInstance(nullptr); }
    // A copy's destructor would uninstall the host while the original is still in use.
    RecordingConfigHost(const RecordingConfigHost&) = delete;
    RecordingConfigHost& operator=(const RecordingConfigHost&) = delete;

    void startPanelBlinking(int panelId) override { record("startPanelBlinking " + std::to_string(panelId)); }
    void stopPanelBlinking(int panelId) override { record("stopPanelBlinking " + std::to_string(panelId)); }
    void log(const QString& line) override
    {
        std::lock_guard<std::mutex> hold(m_logLock);
        logLines.push_back(line.toStdString());
    }
    void setOwnScreenName(const QString& name) override { record("setOwnScreenName " + name.toStdString()); }
    void updateActionButtons() override { record("updateActionButtons"); }
    void notifySettingsChanged() override { record("notifySettingsChanged"); }
    void applyAccountBranding() override { record("applyAccountBranding"); }
    bool isPanelOpen(int panelId) override
    {
        record("isPanelOpen " + std::to_string(panelId));
        // Answers from what the test put into openPanels. openPanel() just records its call and
        // does not add the id there.
        return openPanels.count(panelId) > 0;
    }
    void openPanel(int panelId) override { record("openPanel " + std::to_string(panelId)); }
    void closeAllPanels() override { record("closeAllPanels"); }
    void acceptLogin() override { record("acceptLogin"); }
    void refuseLogin(bool answered) override { record(answered ? "refuseLogin" : "refuseLogin unanswered"); }
    void reloadProfileManager() override { record("reloadProfileManager"); }
    MessageAnswer askUser(MessageIcon icon, const QString& text, MessageButtons buttons) override
    {
        // Indexed by the enum value, so the texts must stay in the order of MessageIcon. A warning
        // with OkButton and the text "Hi" is recorded as "askUser warning Ok Hi"; other button
        // sets are written as RetryCancel.
        static const char* const icons[] = {"none", "information", "warning"};
        record(std::string("askUser ") + icons[icon] + (buttons == OkButton ? " Ok " : " RetryCancel ") +
               text.toStdString());
        if (answers.empty())
            return Cancel;
        MessageAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    void queueProfileRequest(int type, int profileId, int64_t profileKey) override
    {
        record("queueProfileRequest " + std::to_string(type) + " " + std::to_string(profileId));
        // Kept out of the recorded line; the n-th key belongs to the n-th queueProfileRequest
        // line.
        profileKeys.push_back(profileKey);
    }
    std::vector<int64_t> profileKeys;

    void enableUpdateCheckButton() override { record("enableUpdateCheckButton"); }
    void quitApplication() override { record("quitApplication"); }
    // Returns the preset pointer, null by default, and leaves no line in calls.
    // loungePicturePath() is silent in the same way.
    QWidget* mainWindow() override { return window; }
    void closePanel(int panelId) override
    {
        record("closePanel " + std::to_string(panelId));
        // Erasing by value removes every equal entry, so one close also clears an id inserted
        // twice.
        openPanels.erase(panelId);
    }
    QString loungePicturePath() override { return loungePath; }
    void showLoungePicture() override { record("showLoungePicture"); }

    // Takes no lock, unlike log(), so recorded calls must not come from two threads at once.
    void record(const std::string& call) { calls.push_back(call); }
    std::vector<std::string> takeLog()
    {
        std::lock_guard<std::mutex> hold(m_logLock);
        std::vector<std::string> lines;
        // Swapping hands over the lines and empties the log in one locked step, so the next call
        // returns just what was logged since.
        lines.swap(logLines);
        return lines;
    }

    std::vector<std::string> calls;
    std::vector<std::string> logLines;
    std::deque<MessageAnswer> answers;
    std::multiset<int> openPanels;
    QWidget* window = nullptr;
    QString loungePath;

private:
    std::mutex m_logLock;
};
