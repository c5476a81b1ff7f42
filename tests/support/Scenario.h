#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <chrono>

class FakeBoard;
class QWidget;

// One step of a scenario: what the user or the board does, or what the
// window or the board must show by then. Rows of a test table spell a
// scenario as a list of steps (see namespace step).
struct Step {
    enum class Kind {
        Connect, // the user clicks "Connection" with 127.0.0.1, or the host given
        Press, // the user clicks the LED button of a command word ("ON", "off")
        Silence, // the board stops answering anything
        Speak, // the board answers again
        LoseSynAcks, // the board's next SYN-ACKs (count) are lost
        LoseRandomly, // each packet to or from the board is lost with a chance (count, in %)
        EndLoss, // the link to the board loses nothing any more
        HangUp, // the board closes the connection
        HangUpUnheard, // the same, and the link knows it before the window runs events
        StartReading, // a board that read nothing begins to
        Wait, // time passes: a lower bound, never a limit
        Shows, // the status reads the text now
        Becomes, // the status comes to read the text, within the time of the last action if given
        Holds, // the status keeps reading the text for the time
        Received, // the board has received exactly these bytes, all told
    };

    Step(Kind kind, QString text = {}, std::chrono::milliseconds time = {}, int count = 0)
        : kind(kind), text(std::move(text)), time(time), count(count)
    {
    }

    Kind kind;
    QString text;
    std::chrono::milliseconds time;
    int count;
};
using Script = QList<Step>;
Q_DECLARE_METATYPE(Script)

namespace step {
Step connect(const QString &host = QStringLiteral("127.0.0.1"));
Step press(const char *led);
Step silence();
Step speak();
Step loseSynAcks(int count);
Step loseRandomly(int percent);
Step endLoss();
Step hangUp();
Step hangUpUnheard();
Step startReading();
Step wait(std::chrono::milliseconds time);
Step shows(const QString &status);
Step becomes(const QString &status);
// A bound for what the user must see; generous, as a busy machine may be late.
Step becomesWithin(const QString &status, std::chrono::milliseconds limit);
Step holds(const QString &status, std::chrono::milliseconds time);
Step received(const char *hex);
} // namespace step

// Whether the script makes the board fall silent or its link lose packets.
bool needsPacketFilter(const Script &script);

// Plays the script against the window and the board, step by step, and
// stops at the first step that fails the test. "Becomes" steps log how
// long they took since the last action.
void playScenario(const Script &script, QWidget *window, FakeBoard &board);
