#include "ExitStatus.h"
#include "LedOptions.h"
#include "LedSender.h"
#include "StandardInputLines.h"

#include <QCoreApplication>
#include <QTextStream>

#include <memory>

namespace {

// Blank lines and # comments are skipped; any other line must be a command.
void takeInputLine(LedSender &sender, const QString &line, int lineNumber)
{
    const QString text = line.trimmed();
    if (text.isEmpty() || text.startsWith(u'#'))
        return;
    const int value = ledValueOfCommand(text);
    if (value < 0) {
        sender.endOfCommandsAtFault(
            QStringLiteral("line %1 of standard input: unknown command '%2' (on or off)")
                .arg(lineNumber)
                .arg(text));
        return;
    }
    sender.addCommand(static_cast<quint8>(value));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvane-led"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    const auto parsed = parseLedOptions(QCoreApplication::arguments());
    if (const auto *outcome = std::get_if<LedOptionsOutcome>(&parsed)) {
        const bool failed = outcome->kind == LedOptionsOutcome::Kind::Error;
        (failed ? err : out) << outcome->text << Qt::flush;
        return failed ? ExitStatus::usage : 0;
    }
    const LedOptions &options = std::get<LedOptions>(parsed);

    LedSender sender(options, out);
    // Queued, so that an outcome known before the event loop runs still ends it.
    QObject::connect(
        &sender, &LedSender::finished, &app,
        [&err](int exitStatus, const QString &message) {
            if (!message.isEmpty())
                err << message << Qt::endl;
            QCoreApplication::exit(exitStatus);
        },
        Qt::QueuedConnection);

    std::unique_ptr<StandardInputLines> input;
    if (options.commandsFromStandardInput) {
        input = std::make_unique<StandardInputLines>();
        QObject::connect(input.get(), &StandardInputLines::lineRead, &sender,
            [&sender, lineNumber = 0](
                const QString &line) mutable { takeInputLine(sender, line, ++lineNumber); });
        QObject::connect(
            input.get(), &StandardInputLines::ended, &sender, &LedSender::endOfCommands);
    } else {
        for (const quint8 value : options.commands)
            sender.addCommand(value);
        sender.endOfCommands();
    }
    sender.start();
    return QCoreApplication::exec();
}
