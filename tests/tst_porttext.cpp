/*
 * Runs portFromText over a table of texts, each paired with the number expected or an empty
 * optional where the text must be refused. The table covers signs, blanks, rounding, the limits of
 * qint32 and malformed input. A separate test changes the default locale and checks that the
 * result stays the same.
 */
#include "PortText.h"

#include <QLocale>
#include <QTest>

#include <optional>

// Registers the type with Qt's meta-type system, through which the test table stores and fetches
// its cells.
Q_DECLARE_METATYPE(std::optional<qint32>)

class TestPortText : public QObject {
    Q_OBJECT

private slots:
    void convertsLikeTheBoxPromises_data();
    void convertsLikeTheBoxPromises();
    void ignoresTheUsersLocale();
};

void TestPortText::convertsLikeTheBoxPromises_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint32>>("port");
    // A typed empty value: the cell's type must match the column's, which a bare std::nullopt
    // would not.
    const std::optional<qint32> none;

    QTest::newRow("plain") << "5000" << std::optional<qint32>(5000);
    QTest::newRow("blanks around") << "  5000  " << std::optional<qint32>(5000);
    QTest::newRow("tab and blank") << "\t5000 " << std::optional<qint32>(5000);
    QTest::newRow("leading zeros") << "0005000" << std::optional<qint32>(5000);
    QTest::newRow("plus sign") << "+5000" << std::optional<qint32>(5000);
    QTest::newRow("minus one") << "-1" << std::optional<qint32>(-1);
    QTest::newRow("minus zero") << "-0" << std::optional<qint32>(0);
    // TCP ports end at 65535, yet the conversion returns 70000; its own limit is the range of
    // qint32.
    QTest::newRow("above the TCP ports") << "70000" << std::optional<qint32>(70000);

    // An exact half goes to the even neighbour: 5000.5 gives 5000 and 5001.5 gives 5002. Any
    // further nonzero digit breaks the tie, so 5000.5000001 gives 5001.
    QTest::newRow("half to even, down") << "5000.5" << std::optional<qint32>(5000);
    QTest::newRow("half to even, up") << "5001.5" << std::optional<qint32>(5002);
    QTest::newRow("above half") << "5000.6" << std::optional<qint32>(5001);
    QTest::newRow("just above half") << "5000.5000001" << std::optional<qint32>(5001);
    QTest::newRow("below half") << "5000.49999" << std::optional<qint32>(5000);
    QTest::newRow("negative half to even") << "-2.5" << std::optional<qint32>(-2);
    QTest::newRow("negative above half") << "-2.51" << std::optional<qint32>(-3);
    QTest::newRow("fraction only") << ".6" << std::optional<qint32>(1);
    QTest::newRow("trailing point") << "5000." << std::optional<qint32>(5000);

    QTest::newRow("largest") << "2147483647" << std::optional<qint32>(2147483647);
    // Written as a subtraction because 2147483648 does not fit in an int before the minus is
    // applied.
    QTest::newRow("smallest") << "-2147483648" << std::optional<qint32>(-2147483647 - 1);
    QTest::newRow("largest, rounded down") << "2147483647.4" << std::optional<qint32>(2147483647);
    QTest::newRow("smallest, half to even")
        << "-2147483648.5" << std::optional<qint32>(-2147483647 - 1);
    // The range applies to the rounded value: this tie goes to the even 2147483648, one too many,
    // whereas -2147483648.5 rounds back to the smallest value and is accepted.
    QTest::newRow("rounded past largest") << "2147483647.5" << none;
    QTest::newRow("one past largest") << "2147483648" << none;
    QTest::newRow("one past smallest") << "-2147483649" << none;
    QTest::newRow("many digits") << "99999999999999999999999" << none;

    QTest::newRow("empty") << "" << none;
    QTest::newRow("blanks only") << "   " << none;
    QTest::newRow("letters") << "abc" << none;
    QTest::newRow("digits then letters") << "50a0" << none;
    QTest::newRow("sign only") << "-" << none;
    QTest::newRow("point only") << "." << none;
    QTest::newRow("two points") << "50.0.0" << none;
    QTest::newRow("two signs") << "--5" << none;
    QTest::newRow("blank inside") << "50 00" << none;
    QTest::newRow("comma as point") << "5000,5" << none;
    QTest::newRow("thousands separator") << "5,000" << none;
    QTest::newRow("exponent") << "5e3" << none;
    QTest::newRow("hex prefix") << "0x1388" << none;
    // These are Unicode digits spelling 5000, which a general digit test such as QChar::isDigit
    // would accept.
    QTest::newRow("arabic-indic digits") << QStringLiteral("\u0665\u0660\u0660\u0660") << none;
}

void TestPortText::convertsLikeTheBoxPromises()
{
    QFETCH(QString, text);
    QFETCH(std::optional<qint32>, port);
    // Comparing optionals keeps a refusal apart from zero: "-0" must give 0, not an empty result.
    QCOMPARE(portFromText(text), port);
}

void TestPortText::ignoresTheUsersLocale()
{
    const QLocale previous;
    // German swaps the roles of point and comma, so a locale-aware reading would not take "5001.5"
    // as a decimal fraction.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::optional<qint32> port = portFromText(u"5001.5");
    // Restored before the comparison, since a failing QCOMPARE returns at once and would leave the
    // German default in place.
    QLocale::setDefault(previous);
    QCOMPARE(port, std::optional<qint32>(5002));
}

QTEST_APPLESS_MAIN(TestPortText)
#include "tst_porttext.moc"
