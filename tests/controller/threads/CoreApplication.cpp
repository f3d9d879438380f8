// The controller's threaded pieces without the application object: one QCoreApplication for the run,
// so that ThreadSanitizer sees only our threads and not Qt's uninstrumented X and D-Bus threads.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

namespace {

class CoreApplication : public ::testing::Environment {
public:
    void SetUp() override { m_app = std::make_unique<QCoreApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[24] = "controller_thread_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
};

const ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new CoreApplication);

} // namespace
