/*
 * Builds a line in memory, then hands it to the subclass's write.
 */
#include "OutputStream.h"

#include "RuntimeProperties.h"
#include "String.h"

void OutputStream::writeLine(const char* text)
{
    String line(text);
    line.append(RuntimeProperties::LINE_SEPARATOR);
    write(line.c_str(), line.length());
}
