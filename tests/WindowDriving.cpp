/*
 * Finds the window's controls by object name and works them; the controls must exist, as the
 * lookups are used unchecked.
 */
#include "WindowDriving.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

void clickConnection(QWidget *window, const QString &host, quint16 port)
{
    window->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(host);
    window->findChild<QLineEdit *>(QStringLiteral("Text4"))->setText(QString::number(port));
    QTest::mouseClick(
        window->findChild<QAbstractButton *>(QStringLiteral("Command1")), Qt::LeftButton);
}

void pressLed(QWidget *window, QStringView led)
{
    // Any text other than exactly "ON" presses Command2.
    const char *name = led == u"ON" ? "Command3" : "Command2";
    QTest::mouseClick(window->findChild<QAbstractButton *>(name), Qt::LeftButton);
}

QString statusOf(const QWidget *window)
{
    return window->findChild<QLabel *>(QStringLiteral("Label1"))->text();
}
