#include "product_session.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace quillory::testing {

namespace {

const QString kProduct = QStringLiteral("Quillory");
// Longer than the double-click interval of the desktop.
constexpr qint64 kClickGapMs = 600;

} // namespace

ProductSession::ProductSession() = default;

ProductSession::~ProductSession()
{
    stop();
}

// `why` is written unchecked on each failure, so it must point to a string. A failed start leaves
// what already runs in place until stop() or the destructor ends it.
bool ProductSession::start(QString *why)
{
    if (!m_llm.listen()) {
        *why = QStringLiteral("the language model stand-in did not listen");
        return false;
    }
    m_backend = std::make_unique<BackendProcess>();
    m_backend->setEnv(QStringLiteral("QUILLORY_LLM_BASE_URL"), m_llm.baseUrl());
    m_backend->setEnv(QStringLiteral("QUILLORY_LLM_API_KEY"), QStringLiteral("test-key"));
    m_backend->setEnv(QStringLiteral("QUILLORY_LLM_MODEL"), QStringLiteral("fake-model"));
    for (const auto &[name, value] : m_backendEnv)
        m_backend->setEnv(name, value);
    if (!m_backend->start()) {
        *why = m_backend->output();
        return false;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLORY_BACKEND_URL"), QStringLiteral("http://127.0.0.1:%1").arg(m_backend->port()));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QUILLORY_TRACE"), QStringLiteral("1"));
    m_product.setProcessEnvironment(env);
    m_product.setProcessChannelMode(QProcess::MergedChannels);
    m_product.start(QStringLiteral(QUILLORY_HOST_EXE), {});
    if (!m_product.waitForStarted()) {
        *why = QStringLiteral("the product did not start");
        return false;
    }
    if (!printed(QStringLiteral("quillory-trace first-frame"), 30000)
        || !m_probe.waitFor(kProduct, QString(), QStringLiteral("Quillory orb"), 20000)) {
        *why = m_output + u'\n' + dump();
        return false;
    }
    return true;
}

void ProductSession::stop()
{
    // The host goes before the backend it talks to. Processes that have ended are skipped, so
    // stop() can be called twice.
    for (QProcess *process : {&m_product, &m_editor}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }
    m_backend.reset();
}

bool ProductSession::selectInEditor(const QString &fileName, const QString &text)
{
    const QString file = m_dir.filePath(fileName);
    {
        // Leaving this block closes the file and flushes it; otherwise mousepad could open it
        // before the text is written.
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0) {
            qWarning("Could not write %s", qPrintable(file));
            return false;
        }
    }
    // With this option mousepad does not hand the file to an instance already running, so m_editor
    // is the process that owns the window and stop() can end it.
    m_editor.start(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), file});
    const auto window = waitForWindow(fileName);
    if (!window) {
        qWarning("mousepad did not show %s", qPrintable(fileName));
        return false;
    }
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), *window})
        && pressKeys(QStringLiteral("ctrl+a"));
}

bool ProductSession::printed(const QString &line, int timeoutMs)
{
    // Text stays in m_output once read, so a mark printed before this call counts, and waiting
    // twice for the same one returns at once.
    return QTest::qWaitFor(
        [&] {
            m_output += QString::fromUtf8(m_product.readAll());
            return m_output.contains(line);
        },
        timeoutMs);
}

bool ProductSession::clickButton(const QString &name, bool last, const QString &role)
{
    const auto button = m_probe.waitUntilSettled(kProduct, role, name, 15000, last);
    if (!button) {
        qWarning("No %s \"%s\" in:\n%s", qPrintable(role), qPrintable(name), qPrintable(dump()));
        return false;
    }
    // If 200 ms have passed, this waits the other 400; before the first click the timer is not
    // valid and there is no wait.
    if (m_lastClick.isValid() && m_lastClick.elapsed() < kClickGapMs)
        QTest::qWait(int(kClickGapMs - m_lastClick.elapsed()));
    // xdotool's synchronous move waits for a motion that never comes when the pointer is
    // already there (a button taking the last one's place): aim a little beside the last point.
    QPoint at = button->screenRect.center();
    // With the last click at 100,50 the same centre is now hit at 102,51, and a third time at
    // 100,50 again, since only the previous point is compared.
    if (at == m_lastPoint)
        at += QPoint(2, 1);
    const bool clicked = clickAt(at);
    m_lastClick.start();
    m_lastPoint = at;
    if (!clicked)
        qWarning("Could not click \"%s\" at %d,%d", qPrintable(name), at.x(), at.y());
    return clicked;
}

bool ProductSession::scrollIntoView(const QString &role, const QString &name)
{
    std::optional<QRect> before;
    for (int attempt = 0; attempt < 30; ++attempt) {
        const auto target = m_probe.find(kProduct, role, name);
        if (!target) {
            QTest::qWait(200);
            continue;
        }
        // An object that the wheel does not move is outside the scrolling area (the action
        // bar, the header) or as far in view as it gets.
        const QRect rect = target->screenRect;
        // On the first pass `before` is empty and equals no rectangle, so an object counts as
        // unmoved only after a wheel step.
        if (before == rect)
            return true;
        // The panel's scrolling area is as tall as its scroll bar, the tallest one on screen.
        std::optional<AccessibleMatch> bar;
        for (const AccessibleMatch &candidate : m_probe.findAll(kProduct, QStringLiteral("scroll bar"), QString())) {
            if (!bar || candidate.screenRect.height() > bar->screenRect.height())
                bar = candidate;
        }
        if (!bar)
            return true;
        const QRect area = bar->screenRect;
        if (rect.top() >= area.top() && rect.bottom() <= area.bottom())
            return true;
        before = rect;
        const QPoint over = area.center() - QPoint(40, 0);
        // Button 5 turns the wheel down and 4 up: with an area from 100 to 499, an object from 480
        // to 519 needs 5, one from 80 to 110 needs 4.
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(over.x()), QString::number(over.y()),
                 QStringLiteral("click"), rect.bottom() > area.bottom() ? QStringLiteral("5") : QStringLiteral("4")});
        QTest::qWait(250);
    }
    return false;
}

bool ProductSession::answerFileDialog(const QString &title, const QString &path) const
{
    const auto dialog = waitForWindow(title, 15000);
    if (!dialog) {
        qWarning("No dialog \"%s\"", qPrintable(title));
        return false;
    }
    QTest::qWait(500);
    // Ctrl+A marks the suggested name so that the typed path replaces it. The chain stops at the
    // first step that fails, so Return does not confirm a path whose typing failed.
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), *dialog})
        && pressKeys(QStringLiteral("ctrl+a"))
        && runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), path})
        && pressKeys(QStringLiteral("Return"));
}

QString ProductSession::dump() const
{
    return m_probe.dump(kProduct).join(u'\n');
}

void ProductSession::shoot(const QString &name, std::optional<QRect> around) const
{
    const QString dir = qEnvironmentVariable("QUILLORY_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(600); // let the panel's animations settle
    QRect region;
    if (around)
        region = around->adjusted(-36, -36, 36, 36);
    else if (const auto frame = m_probe.find(kProduct, QStringLiteral("frame"), kProduct))
        region = frame->screenRect;
    // If neither `around` nor the frame gives an area, the region stays empty and only a warning
    // follows: a missed picture does not fail the test.
    region = region.intersected(QRect(0, 0, 1920, 1080));
    if (region.isEmpty() || !saveScreen(QDir(dir).filePath(name + QStringLiteral(".png")), region))
        qWarning("Could not save the screenshot %s", qPrintable(name));
}

} // namespace quillory::testing
