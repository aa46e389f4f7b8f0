// What both programs say when QCommandLineParser refuses their arguments.
#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

// The reason, as the user spelled the option: `unknown option "--zoom"`,
// `--maxiter needs a value`, `--stats takes no value, got "--stats=1"`.
// arguments: those given to parse(), without the program's name.
QString CommandLineError(const QCommandLineParser& parser, const QStringList& arguments);
