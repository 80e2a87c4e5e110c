// The pure rules behind capture and replace: application kinds, terminals, text comparison
// and the UTF-8 cut.

#include "common/selection_rules.h"

#include <QtTest>

using namespace quillory::host;

// Checks five string rules and one path helper by feeding them fixed inputs and comparing the
// results exactly. Qt Test finds the private slots by name through the meta-object: a slot ending
// in _data runs first and builds a table, then the slot of the same name without the suffix runs
// once per row and fetches its columns. Rows share no state, so order matters only between a table
// and its test. Inputs are handed over as UTF-8 std::string and results are turned back into Qt
// types for comparison. The path helper has no table and checks its cases directly.
class SelectionRulesTests : public QObject {
    Q_OBJECT

private slots:
    // Rows pair a program name and a window class with the kind expected. Most leave the class
    // empty, so the program name alone has to decide. A column name here must match the variable
    // name in the QFETCH of appKind(), and so must its type.
    void appKind_data()
    {
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("kind");
        // Upper case must be folded by AppKindOf itself, as the test passes the name unchanged:
        // WINWORD.EXE gives word.
        QTest::newRow("winword upper case") << "WINWORD.EXE"
                                            << ""
                                            << "word";
        QTest::newRow("new outlook upper case") << "OLK.EXE"
                                                << ""
                                                << "outlook";
        QTest::newRow("powerpoint") << "powerpnt.exe"
                                    << ""
                                    << "powerpoint";
        QTest::newRow("excel") << "excel.exe"
                               << ""
                               << "excel";
        QTest::newRow("edge") << "msedge.exe"
                              << ""
                              << "browser";
        QTest::newRow("teams classic") << "teams.exe"
                                       << ""
                                       << "teams";
        QTest::newRow("notepad") << "notepad.exe"
                                 << ""
                                 << "notepad";
        // The LibreOffice rows all run as soffice.bin, so the program name cannot tell them apart
        // and the window class has to choose: libreoffice-writer gives word, libreoffice-impress
        // gives powerpoint.
        QTest::newRow("writer by class") << "soffice.bin"
                                         << "libreoffice-writer"
                                         << "word";
        QTest::newRow("impress by class") << "soffice.bin"
                                          << "libreoffice-impress"
                                          << "powerpoint";
        QTest::newRow("calc by class") << "soffice.bin"
                                       << "libreoffice-calc"
                                       << "excel";
        // A soffice.bin window whose class is none of writer, impress or calc falls back to
        // generic. Knowing the program is not enough to assume a text document.
        QTest::newRow("other libreoffice module") << "soffice.bin"
                                                  << "libreoffice-draw"
                                                  << "generic";
        // The class Navigator does not name the browser, so the kind has to come from the program
        // name.
        QTest::newRow("firefox") << "firefox"
                                 << "Navigator"
                                 << "browser";
        QTest::newRow("chromium") << "chromium"
                                  << ""
                                  << "browser";
        QTest::newRow("google-chrome") << "google-chrome"
                                       << ""
                                       << "browser";
        QTest::newRow("brave") << "brave"
                               << ""
                               << "browser";
        QTest::newRow("thunderbird") << "thunderbird"
                                     << ""
                                     << "outlook";
        QTest::newRow("evolution") << "evolution"
                                   << ""
                                   << "outlook";
        QTest::newRow("teams for linux") << "teams-for-linux"
                                         << ""
                                         << "teams";
        QTest::newRow("mousepad") << "mousepad"
                                  << "Mousepad"
                                  << "notepad";
        QTest::newRow("gedit") << "gedit"
                               << ""
                               << "notepad";
        QTest::newRow("gnome-text-editor") << "gnome-text-editor"
                                           << ""
                                           << "notepad";
        QTest::newRow("kate") << "kate"
                              << ""
                              << "notepad";
        QTest::newRow("xed") << "xed"
                             << ""
                             << "notepad";
        QTest::newRow("leafpad") << "leafpad"
                                 << ""
                                 << "notepad";
        // An interpreter name says nothing about the application it runs, and with no class to
        // help the answer stays generic.
        QTest::newRow("a python program") << "python3.11"
                                          << ""
                                          << "generic";
        // Empty input is valid and yields generic, not an error or an empty kind.
        QTest::newRow("empty name") << ""
                                    << ""
                                    << "generic";
        // Names must match whole: winword without .exe is generic although winword.exe in any case
        // of the first row's kind is word. A prefix or substring match would fail here.
        QTest::newRow("near miss is not a match") << "winword"
                                                  << ""
                                                  << "generic";
    }
    void appKind()
    {
        QFETCH(QString, process);
        QFETCH(QString, windowClass);
        QFETCH(QString, kind);
        // Converting the result gives QCOMPARE two values of one type and lets a failure print
        // both of them.
        QCOMPARE(QString::fromStdString(AppKindOf(process.toStdString(), windowClass.toStdString())), kind);
    }

    // Either the program or the window class may identify a terminal, so several terminals appear
    // again with one of the two left empty. Those rows prove that each route works without the
    // other.
    void terminal_data()
    {
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<bool>("terminal");
        QTest::newRow("xterm") << "xterm"
                               << "XTerm" << true;
        QTest::newRow("gnome-terminal by its server") << "gnome-terminal-server"
                                                      << "Gnome-terminal" << true;
        QTest::newRow("konsole") << "konsole"
                                 << "konsole" << true;
        QTest::newRow("xfce4-terminal") << "xfce4-terminal"
                                        << "Xfce4-terminal" << true;
        QTest::newRow("alacritty") << "alacritty"
                                   << "Alacritty" << true;
        QTest::newRow("kitty") << "kitty"
                               << "kitty" << true;
        QTest::newRow("wezterm") << "wezterm-gui"
                                 << "org.wezfurlong.wezterm" << true;
        QTest::newRow("tilix") << "tilix"
                               << "Tilix" << true;
        // Here the program is only the Python interpreter, which is no terminal by itself, so the
        // class Terminator must decide. The guake row depends on its class in the same way.
        QTest::newRow("terminator run by python") << "python3.11"
                                                  << "Terminator" << true;
        QTest::newRow("windows terminal") << "windowsterminal.exe"
                                          << "CASCADIA_HOSTING_WINDOW_CLASS" << true;
        QTest::newRow("classic console") << "conhost.exe"
                                         << "ConsoleWindowClass" << true;
        QTest::newRow("guake run by python") << "python3.11"
                                             << "Guake" << true;
        QTest::newRow("tilda") << "tilda"
                               << "Tilda" << true;
        QTest::newRow("yakuake") << "yakuake"
                                 << "yakuake" << true;
        QTest::newRow("sakura") << "sakura"
                                << "Sakura" << true;
        QTest::newRow("terminology") << "terminology"
                                     << "terminology" << true;
        QTest::newRow("ghostty") << "ghostty"
                                 << "com.mitchellh.ghostty" << true;
        // With no program name known, the class alone has to be enough.
        QTest::newRow("ghostty by its class") << ""
                                              << "com.mitchellh.ghostty" << true;
        QTest::newRow("kitty by its class") << ""
                                            << "kitty" << true;
        QTest::newRow("foot client") << "footclient"
                                     << "foot" << true;
        QTest::newRow("wezterm by its class") << ""
                                              << "org.wezfurlong.wezterm" << true;
        // The reverse case: an empty class must not prevent a match on the program name.
        QTest::newRow("alacritty by its program") << "alacritty"
                                                  << "" << true;
        QTest::newRow("konsole by its class") << ""
                                              << "konsole" << true;
        QTest::newRow("tilix by its program") << "tilix"
                                              << "" << true;
        QTest::newRow("gnome console") << "kgx"
                                       << "org.gnome.Console" << true;
        QTest::newRow("git bash (mintty)") << "mintty.exe"
                                           << "mintty" << true;
        QTest::newRow("mintty by its class") << ""
                                             << "mintty" << true;
        QTest::newRow("conemu") << "conemu64.exe"
                                << "VirtualConsoleClass" << true;
        // Mixed case in the program name must still match. With the class empty, nothing else
        // could make this row true.
        QTest::newRow("windows terminal by its program") << "WindowsTerminal.exe"
                                                         << "" << true;
        // Window Class names no particular program, so this row rests on alacritty.exe, the name
        // with its extension.
        QTest::newRow("alacritty on windows") << "alacritty.exe"
                                              << "Window Class" << true;
        QTest::newRow("wezterm on windows") << "wezterm-gui.exe"
                                            << "org.wezfurlong.wezterm" << true;
        QTest::newRow("putty") << "putty.exe"
                               << "PuTTY" << true;
        // Unlike program names, this class is compared with its case: consolewindowclass is not
        // ConsoleWindowClass. The program is left empty so that it cannot produce a match instead.
        QTest::newRow("console class in the wrong case") << ""
                                                         << "consolewindowclass" << false;
        QTest::newRow("an editor") << "mousepad"
                                   << "Mousepad" << false;
        QTest::newRow("notepad") << "notepad.exe"
                                 << "Notepad" << false;
        QTest::newRow("a browser") << "firefox"
                                   << "Navigator" << false;
        // Two empty strings must not count as a terminal. A careless substring search would fail
        // here, since an empty string is found in every other string.
        QTest::newRow("nothing known") << ""
                                       << "" << false;
    }
    void terminal()
    {
        QFETCH(QString, process);
        QFETCH(QString, windowClass);
        QFETCH(bool, terminal);
        QCOMPARE(IsTerminal(process.toStdString(), windowClass.toStdString()), terminal);
    }

    void trimTrailingBreaks_data()
    {
        // The columns hold bytes, so each cell below is wrapped in QByteArray. A bare literal
        // would be stored as a QString and clash with the column type.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("trimmed");
        QTest::newRow("paragraph mark") << QByteArray("Hello\r") << QByteArray("Hello");
        // The run at the end mixes \r, \n and \a in no fixed order, and all five characters must
        // go. Removing just one line ending would leave some behind.
        QTest::newRow("mixed run") << QByteArray("Hello\r\n\a\n\r") << QByteArray("Hello");
        QTest::newRow("inner breaks kept") << QByteArray("a\r\nb\n") << QByteArray("a\r\nb");
        // Text made up of breaks alone shrinks to an empty string, so the trimming has to stop at
        // the start of the text.
        QTest::newRow("only breaks") << QByteArray("\r\n\a") << QByteArray("");
        // A space is not a break: it survives, and it also ends the trimming.
        QTest::newRow("trailing space kept") << QByteArray("a \n") << QByteArray("a ");
    }
    void trimTrailingBreaks()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, trimmed);
        QCOMPARE(QByteArray::fromStdString(TrimTrailingBreaks(text.toStdString())), trimmed);
    }

    // Texts count as the same when they differ only in the style of their line breaks or in breaks
    // at the end. Words, case and leading spaces still have to agree.
    void sameText_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("trailing paragraph mark") << QByteArray("Hello world\r") << QByteArray("Hello world") << true;
        QTest::newRow("crlf against lf") << QByteArray("one\r\ntwo") << QByteArray("one\ntwo") << true;
        QTest::newRow("lone cr against lf") << QByteArray("one\rtwo") << QByteArray("one\ntwo") << true;
        // \r\n must become a single \n. If \r and \n were each turned into a break, the left text
        // would equal one\n\ntwo and this row would wrongly be true.
        QTest::newRow("crlf is one break, not two") << QByteArray("one\r\ntwo") << QByteArray("one\n\ntwo") << false;
        QTest::newRow("different words") << QByteArray("Hello") << QByteArray("Hallo") << false;
        QTest::newRow("leading space counts") << QByteArray(" Hello") << QByteArray("Hello") << false;
        QTest::newRow("case counts") << QByteArray("hello") << QByteArray("Hello") << false;
        QTest::newRow("multi-byte") << QByteArray("Grüße\n") << QByteArray("Grüße") << true;
    }
    void sameText()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, same);
        QCOMPARE(SameText(a.toStdString(), b.toStdString()), same);
        // The comparison must not depend on the order of its arguments. Swapping them also tests
        // each row's normalisation on the other side without doubling the table.
        QCOMPARE(SameText(b.toStdString(), a.toStdString()), same);
    }

    // The limit is 100000 bytes, not characters. The rows place characters of one to four bytes
    // around it, and a character that would cross it is dropped whole, so the result may be
    // shorter than the limit.
    void cutUtf8_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expectedBytes");
        QTest::newRow("short text untouched") << QByteArray("abc") << 3;
        // Guards against an off-by-one error: a text of exactly 100000 bytes is returned in full,
        // while the next row, one byte longer, loses one.
        QTest::newRow("ascii exactly at the limit") << QByteArray(100000, 'a') << 100000;
        QTest::newRow("ascii over the limit") << QByteArray(100001, 'a') << 100000;
        // 99999 ASCII bytes, then a 2-byte character crossing the limit.
        QTest::newRow("two-byte char across the limit") << QByteArray(99999, 'a') + QByteArray("é") << 99999;
        // 33334 three-byte characters = 100002 bytes: the last whole one ends at 99999.
        QTest::newRow("three-byte chars") << QString(33334, QChar(0x20AC)).toUtf8() << 99999;
        // 25001 four-byte characters = 100004 bytes: cut exactly at 100000.
        QTest::newRow("four-byte chars ending at the limit")
            << QString::fromUcs4(std::u32string(25001, U'\U0001F600').c_str(), 25001).toUtf8() << 100000;
    }
    void cutUtf8()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, expectedBytes);
        const std::string cut = CutUtf8(text.toStdString());
        QCOMPARE(int(cut.size()), expectedBytes);
        // The right length alone could hide changed content, so the result must also be a prefix
        // of the input.
        QVERIFY(text.startsWith(QByteArray::fromStdString(cut)));
        // The cut never leaves half a character: decoding and encoding again is lossless.
        const QByteArray bytes = QByteArray::fromStdString(cut);
        // A broken sequence would decode to the replacement character U+FFFD, which encodes to
        // different bytes, so the comparison would fail.
        QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes);
    }

    // A text looks masked when it consists of nothing but mask characters.
    void masked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("masked");
        // Six bullets become 18 bytes of UTF-8, so the rule has to recognise whole characters of
        // three bytes and not single bytes as with the asterisks.
        QTest::newRow("gtk bullets") << QString(6, QChar(0x25CF)) << true;
        QTest::newRow("small bullets") << QString(3, QChar(0x2022)) << true;
        QTest::newRow("asterisks") << "****" << true;
        QTest::newRow("words") << "secret" << false;
        // One ordinary character among the bullets is enough to make the text unmasked, so a
        // copied list item is not taken for a hidden password.
        QTest::newRow("bullet list item") << QString(QChar(0x2022)) + " item" << false;
        // A plain check that every character is a mask would be true for an empty text, so that
        // case needs its own answer.
        QTest::newRow("empty") << "" << false;
    }
    void masked()
    {
        QFETCH(QString, text);
        QFETCH(bool, masked);
        QCOMPARE(LooksMasked(text.toStdString()), masked);
    }

    void executableBaseName()
    {
        QCOMPARE(ExecutableBaseName("/usr/bin/Mousepad"), std::string("mousepad"));
        QCOMPARE(ExecutableBaseName("C:\\Program Files\\Microsoft Office\\WINWORD.EXE"), std::string("winword.exe"));
        QCOMPARE(ExecutableBaseName("xterm"), std::string("xterm"));
    }
};

// Generates a main() without an application object, which is enough because the tests work on
// strings and need no event loop or display. The moc output is included after it because the
// Q_OBJECT class is defined in a source file, not in a header.
QTEST_APPLESS_MAIN(SelectionRulesTests)
#include "selection_rules_tests.moc"
