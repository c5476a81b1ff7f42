#include "HostText.h"

#include "BoardHost.h"

QString hostFromText(const QString &typed)
{
    return QString::fromStdString(boardHostFromText(typed.toStdString()));
}
