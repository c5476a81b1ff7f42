/*
 * Checks hostFromText against a table of typed texts and the host text expected for each. Qt Test
 * runs the slot ending in _data first to fill the table, then calls the slot of the same name
 * without that ending once per row. The rows share no state, so a new case is just one more row.
 */
#include "HostText.h"

#include <QTest>

// The host as typed, and what the link hands to the resolver.
class TestHostText : public QObject {
    Q_OBJECT

private slots:
    void readsTheHostAsTheUserMeantIt_data();
    void readsTheHostAsTheUserMeantIt();
};

void TestHostText::readsTheHostAsTheUserMeantIt_data()
{
    // Each row streams its values in the order of these columns: typed first, then host.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("host");

    QTest::newRow("plain address") << "192.168.0.3"
                                   << "192.168.0.3";
    // The C resolver reads 010 as octal 8: another host.
    QTest::newRow("zero-padded part") << "127.0.0.010"
                                      << "127.0.0.10";
    QTest::newRow("every part padded") << "127.000.000.010"
                                       << "127.0.0.10";
    QTest::newRow("padded as users do") << "192.168.000.010"
                                        << "192.168.0.10";
    // Stripping zeros must leave one digit in a part: 000 and 00 both become 0.
    QTest::newRow("zeros only") << "000.0.00.0"
                                << "0.0.0.0";
    QTest::newRow("bracketed IPv6") << "[::1]"
                                    << "::1";
    QTest::newRow("bracketed padded IPv4") << "[127.0.0.010]"
                                           << "127.0.0.10";
    QTest::newRow("plain IPv6") << "::1"
                                << "::1";
    QTest::newRow("host name") << "board.local"
                               << "board.local";
    // Anything else reaches the resolver as typed.
    QTest::newRow("part above 255") << "127.0.0.256"
                                    << "127.0.0.256";
    QTest::newRow("three parts") << "127.0.1"
                                 << "127.0.1";
    QTest::newRow("hexadecimal part") << "127.0.0.0x1"
                                      << "127.0.0.0x1";
    // Blanks at either end are never part of a host: a pasted address.
    QTest::newRow("blanks around") << " 127.0.0.1 "
                                   << "127.0.0.1";
    QTest::newRow("a tab after a padded address") << "127.0.0.010\t"
                                                  << "127.0.0.10";
    QTest::newRow("blanks around a bracketed address") << "  [::1] "
                                                       << "::1";
    QTest::newRow("blanks around a name") << " board.local "
                                          << "board.local";
    QTest::newRow("a blank inside stays") << "board .local"
                                          << "board .local";
    // Text that is not empty can thus still give an empty host.
    QTest::newRow("blanks only") << "   "
                                 << "";
    // The pair stays when nothing is between it, so the result is not an empty host.
    QTest::newRow("empty brackets") << "[]"
                                    << "[]";
    QTest::newRow("one bracket") << "[::1"
                                 << "[::1";
    QTest::newRow("empty") << ""
                           << "";
}

void TestHostText::readsTheHostAsTheUserMeantIt()
{
    // The names and types must match the columns added above; a mismatch shows only at run time.
    QFETCH(QString, typed);
    QFETCH(QString, host);
    QCOMPARE(hostFromText(typed), host);
}

QTEST_APPLESS_MAIN(TestHostText)
#include "tst_hosttext.moc"
