#pragma once

// The application's texts in the string table, registered right after the
// framework's nine (indices 9 to 19, then the later ones). The index is each
// text's key in the language files, so the order below never changes and new
// texts only go at the end.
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
// Added after the eleven, so their indices follow them (20 to 22).
extern int idxBadFrameTime; // the frame time the movie dialog accepts
extern int idxBadZoomRate;  // the zoom rate the movie dialog accepts
extern int idxNoMovieName;  // the movie dialog's empty file name
// Added later still (23).
extern int idxViewTooLarge; // a screen-size preset the screen has no room for

// Added later still (24 on): the readable names of the toolbar's lists, in
// the order of their enumerations, and the texts of the pointer and
// magnification read-outs.
extern int idxComputeModeNames;   // "Auto", "Integer", "Double", "Extended", "Perturbation"
extern int idxZoomDirectionNames; // "Zoom in", "Zoom out"
extern int idxZoomModeNames;      // "Normal", "Progressive", "To the border"
extern int idxPaletteNames;       // "Default" ... (fifteen)
extern int idxZoomFactorNames;    // "×2" ... "×32"
extern int idxPointerPosition;    // the pointer's position in the plane
extern int idxMagnification;      // the magnification read-out
// Then (57 on) the status texts of the search for the nearest minibrot.
extern int idxMinibrotSearch;   // running
extern int idxMinibrotFound;    // found: its period
extern int idxMinibrotNotFound; // nothing found
extern int idxMinibrotStopped;  // stopped, or the view changed meanwhile
// Then (61 on) the texts of "Save large picture…" that are not captions.
extern int idxLargePicture;       // its title
extern int idxLargePictureSaving; // its progress
extern int idxNoSupersampling;    // the first choice of supersampling
extern int idxLargePictureNoFile; // no file named
extern int idxLargePictureNotPng; // a file name that is no PNG's

// Registers the texts once per string table.
void RegisterMandelbrotStrings();
