// The options of one encoder, as an options dialog needs them: each option's
// kind, allowed values and default, and the values the user has chosen. The
// dialog itself lives with the widgets; this is its model.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

struct AVCodec;

enum TCompressorOptionKind {
    okBool,    // "true" / "false"; Values adds "auto" when the encoder allows it
    okInteger, // a whole number in Minimum..Maximum
    okFloat,   // a number in Minimum..Maximum
    okText,    // free text; Values lists the known choices when there are any
    okChoice,  // one of Values (a number in Minimum..Maximum is accepted too)
    okFlags,   // a combination of Values, written "+a+b"
};

struct TCompressorOptionValue {
    QString Name;
    QString Help;
};

struct TCompressorOption {
    QString Name; // the key, e.g. "preset"
    QString Help; // the encoder's one-line description
    TCompressorOptionKind Kind = okText;
    double Minimum = 0;
    double Maximum = 0;
    QString Default; // as text, a value name where there is one
    QList<TCompressorOptionValue> Values;
};

class TCompressorOptions {
public:
    using TSettings = QList<QPair<QString, QString>>;

    TCompressorOptions() = default; // no compressor: no options
    // The encoder's own options, less the one that carries the writer's quality.
    explicit TCompressorOptions(const AVCodec* codec, const QString& excluded = QString());

    bool IsEmpty() const { return FOptions.isEmpty(); }
    const QString& Encoder() const { return FEncoder; }
    const QList<TCompressorOption>& Options() const { return FOptions; }
    const TCompressorOption* Find(const QString& name) const;

    // The chosen value, or the default when none is chosen.
    QString Value(const QString& name) const;
    bool IsChosen(const QString& name) const;
    // Chooses a value; throws EAviWriterError when the option does not exist
    // or the encoder refuses the value. A value equal to the default is kept
    // too (it is what the user asked for).
    void SetValue(const QString& name, const QString& value);
    void ResetValue(const QString& name);
    void Clear() { FChosen.clear(); }

    // The chosen options as key/value pairs, in the order they were chosen.
    const TSettings& Chosen() const { return FChosen; }
    // Replaces the chosen options; all or nothing (throws on the first refusal).
    void SetChosen(const TSettings& settings);

    const AVCodec* Codec() const { return FCodec; }

private:
    const AVCodec* FCodec = nullptr;
    QString FEncoder;
    QList<TCompressorOption> FOptions;
    TSettings FChosen;
};
