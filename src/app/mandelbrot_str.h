#pragma once

// The application's texts in the string table, registered right after the
// framework's nine (indices 9 to 19). The index is each text's key in the
// language files, so the order below never changes.
extern int idxFrameCount;    // "Frame count"
extern int idxMovieDuration; // "Movie duration"
extern int idxMovieSize;     // "Movie size"
extern int idxEstimatedTime; // "Estimated time"
extern int idxStart;         // "Start"
extern int idxStop;          // "Stop"
extern int idxTools;         // "Tools"
extern int idxEditRecording; // "Edit Mandelbrot recording"
extern int idxSaveRecording; // "Save the recording ?"
extern int idxAviParameters; // "AVI parameters"
extern int idxAviFileExists; // "Avi file already exists. Overwrite ?"

// Registers the eleven texts once per string table.
void RegisterMandelbrotStrings();
