/*
 * Works the window through its child widgets, finding the boxes, the label and the connection
 * button by object name and the LED buttons by caption. QTest::mouseClick delivers the click
 * before it returns, so slots connected directly have run by then.
 */
#include "WindowDriving.h"

#include "LedNames.h"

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

QAbstractButton *ledButton(QWidget *window, std::uint8_t value)
{
    // Goes on to the next entry when no button bears the caption, so several names may share a
    // value.
    for (const LedName &name : ledNames) {
        if (name.value != value)
            continue;
        const QString caption = QString::fromLatin1(name.button.data(), name.button.size());
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
            if (button->text() == caption)
                return button;
    }
    // Ends the program, so callers need no null check.
    qFatal("no LED button for the value %d", value);
}

void pressLed(QWidget *window, std::uint8_t value)
{
    QTest::mouseClick(ledButton(window, value), Qt::LeftButton);
}

QString statusOf(const QWidget *window)
{
    return window->findChild<QLabel *>(QStringLiteral("Label1"))->text();
}
