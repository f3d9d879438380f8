// The build number that the build gives these sources, found here without the build's own
// script: the reproducible-builds date when the environment sets one, else the day (UTC) of the
// last commit of the repository whose top is the source tree, else the day of the tree's
// CMakeLists.txt.
#pragma once

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>

inline QString gitAnswer(const QString& tree, const QStringList& arguments)
{
    QProcess git;
    git.start("git", QStringList{"-C", tree} + arguments);
    if (!git.waitForFinished(30000) || git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(git.readAllStandardOutput()).trimmed();
}

inline QString expectedBuildNumber()
{
    const QString tree = QDir(QStringLiteral(TEST_SOURCE_DIR "/../..")).canonicalPath();
    bool found = false;
    qint64 seconds = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&found);
    if (!found) {
        const QString top = gitAnswer(tree, {"rev-parse", "--show-toplevel"});
        if (!top.isEmpty() && QDir(top).canonicalPath() == tree)
            seconds = gitAnswer(tree, {"log", "-1", "--format=%ct"}).toLongLong(&found);
    }
    if (!found)
        seconds = QFileInfo(tree + "/CMakeLists.txt").lastModified().toSecsSinceEpoch();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString("yyMMdd");
}
