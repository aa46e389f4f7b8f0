#pragma once

#include <QString>

#include <memory>

class QObject;

// The framework's start-up and shutdown: creates the string table, the
// settings store and the translation manager (in that order), registers the
// framework's strings, and frees all three in the reverse order. The program
// holds one for its whole run, after the application object. While it lives,
// every tool tip of the application shows its text as plain text.
class TvkFramework {
public:
    // configFolder and systemLanguage as for TvkContexte and TvkLanguage.
    explicit TvkFramework(const QString& configFolder = QString(),
                          const QString& systemLanguage = QString());
    ~TvkFramework();
    TvkFramework(const TvkFramework&) = delete;
    TvkFramework& operator=(const TvkFramework&) = delete;

private:
    std::unique_ptr<QObject> FPlainToolTips;
};
