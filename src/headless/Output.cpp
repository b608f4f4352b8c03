#include "headless/Output.h"

#include "platform/PathBytes.h"
#include "platform/ProgramError.h"

#include <QTextStream>

#include <cstdio>

void tellOperator(const QString& message)
{
    // A file name that reached a message whole shows its bytes, as every named one does.
    QTextStream(stderr) << "vantrel: " << SystemServices::shownPath(message) << '\n';
}

void writeStdout(std::string_view bytes, Flush flush)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        (flush == Flush::Now && std::fflush(stdout) != 0))
        throw ProgramError("cannot write to stdout");
}

void writeStdout(const QByteArray& bytes)
{
    writeStdout(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                Flush::Now);
}
