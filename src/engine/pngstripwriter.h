#pragma once

#include <QRgb>
#include <QString>

#include <memory>

// Writes a PNG of any size a few rows at a time, so that a picture far
// larger than memory never has to be held whole (Qt's writer needs the whole
// image). The rows go to a temporary file in the target's folder, which
// replaces the target only once the picture is complete: a failure or an
// abandoned picture leaves an earlier file of that name as it was.
//
// Pixels are taken as ARGB32 and written as 8-bit RGB (the pictures are
// opaque). Every failure raises EDSException naming the file.
class TPngStripWriter {
public:
    TPngStripWriter();
    ~TPngStripWriter(); // abandons a picture not committed
    TPngStripWriter(const TPngStripWriter&) = delete;
    TPngStripWriter& operator=(const TPngStripWriter&) = delete;

    void Open(const QString& fileName, int width, int height);
    // `count` rows of `width` pixels, each `stride` pixels after the one before.
    void WriteRows(const QRgb* first, int count, qsizetype stride);
    int RowsWritten() const;
    // After the last row: completes the file and puts it in the target's place.
    void Commit();
    // Removes the temporary file; the target is left as it was.
    void Abandon();

    struct State;

private:
    std::unique_ptr<State> S;
};
