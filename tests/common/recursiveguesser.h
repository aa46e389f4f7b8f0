#pragma once

// Rectangle guessing as one recursion on one thread: the order the workers'
// pictures and figures must reproduce, whatever the number of workers.
#include "guessing.h"

#include <cstdint>

// What the guessing recursion needs from the worker.
class TGuessHost {
public:
    virtual ~TGuessHost() = default;
    virtual bool Terminated() = 0;
    // Computes one point, returns its colour index.
    virtual uint8_t ComputePoint(int x, int y) = 0;
    // The segment's indices are in the line buffer (indexed by x for a row,
    // by y for a column); Segment names the row or column, inclusive.
    virtual void SetLinePoint(int pos, uint8_t index) = 0;
    virtual void PaintRowSegment(const TGuessRect& segment) = 0;
    virtual void PaintColumnSegment(const TGuessRect& segment) = 0;
    // Fills Block (inclusive) with the colour of Index. Called after the
    // statistics of the block have been counted.
    virtual void FillPaintRect(const TGuessRect& block, uint8_t index) = 0;
    virtual void AddProgress(int64_t points) = 0;
    // Statistics of a filled block: always guessed; outside (and possibly
    // slow) when the common index is not 0.
    virtual void CountFilled(int64_t area, uint8_t index, int lastEscapeIter) = 0;
    virtual int LastEscapeIter() = 0;
};

class TRectGuesser {
public:
    explicit TRectGuesser(TGuessHost& host) : Host(host) {}
    void GuessRect(TGuessRect r);

private:
    void ComputeColumn(const TGuessRect& r, int x);
    void ComputeRow(const TGuessRect& r, int y, int left, int right);
    void NoteIndex(uint8_t index);

    TGuessHost& Host;
    bool Seen = false;
    uint8_t First = 0;
    bool Uniform = false;
    uint8_t LastIndex = 0;
};
