#pragma once

// Browsers and office suites start helper processes (LibreOffice's soffice is a script that
// starts soffice.bin): the application matrix starts each program in a session of its own and
// ends that whole process group, so that no window of one case is left over the next.

#include <QProcess>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace quillory::testing {

// `environment` holds "NAME=value" settings added to this process's environment.
inline void startInOwnGroup(QProcess &process, const QString &program, const QStringList &arguments,
                            const QStringList &environment = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &assignment : environment)
        env.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
    process.setProcessEnvironment(env);
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(program, arguments);
}

inline void endGroup(QProcess &process)
{
    const qint64 pid = process.processId();
    if (pid <= 0)
        return;
    if (::kill(pid_t(-pid), SIGTERM) != 0) {
        // Not a group of its own: the process alone.
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(3000);
        return;
    }
    // The group is gone once no process is left in it.
    if (!QTest::qWaitFor([&] { return ::kill(pid_t(-pid), 0) != 0; }, 3000))
        ::kill(pid_t(-pid), SIGKILL);
    process.waitForFinished(3000);
}

} // namespace quillory::testing
