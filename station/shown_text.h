#pragma once
// Text from outside (serial numbers, paths, messages, file names) as the window shows it:
// UTF-8 when the bytes are valid UTF-8, else Latin-1, and control characters written as "\n",
// "\r", "\t" or "\x1b", so that no byte of a module or a file can break a line or hide text.

#include <QString>

#include <string_view>

QString ShownText(std::string_view bytes);
