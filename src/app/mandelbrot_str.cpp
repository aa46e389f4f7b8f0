/*
 * Appends the explorer's texts to the shared string table and keeps each one's index in a global
 * int, which callers pass to vkString to get the current text. Every index is -1 until
 * RegisterMandelbrotStrings has run on a table. The order of the Add calls fixes the indices. A
 * second call on a table that already holds the texts changes nothing. kViewTooLarge is both one
 * of the texts and the mark that tells the function whether the texts are already there.
 */
#include "mandelbrot_str.h"

#include "vk_stringlist.h"

#include <initializer_list>

// An index stays -1 while no string table was present at registration.
int idxFrameCount = -1;
int idxMovieDuration = -1;
int idxMovieSize = -1;
int idxEstimatedTime = -1;
int idxStart = -1;
int idxStop = -1;
int idxTools = -1;
int idxEditRecording = -1;
int idxSaveRecording = -1;
int idxAviParameters = -1;
int idxAviFileExists = -1;
int idxBadFrameTime = -1;
int idxBadZoomRate = -1;
int idxNoMovieName = -1;
int idxViewTooLarge = -1;
int idxComputeModeNames = -1;
int idxZoomDirectionNames = -1;
int idxZoomModeNames = -1;
int idxPaletteNames = -1;
int idxZoomFactorNames = -1;
int idxPointerPosition = -1;
int idxMagnification = -1;
int idxMinibrotSearch = -1;
int idxMinibrotFound = -1;
int idxMinibrotNotFound = -1;
int idxMinibrotStopped = -1;
int idxLargePicture = -1;
int idxLargePictureSaving = -1;
int idxNoSupersampling = -1;
int idxLargePictureNoFile = -1;
int idxLargePictureNotPng = -1;

// Compared against the table's built-in text to recognise a table that already holds this set, so
// it must stay the same text that is registered below.
static const QString kViewTooLarge = QStringLiteral(
    "A view of %1 x %2 does not fit on the screen; the largest that fits is %3 x %4.");

void RegisterMandelbrotStrings() {
    // With no string table, nothing is added and every index keeps the value it had, -1 at first.
    if (!GlobalStrings) {
        return;
    }
    // A second window on the same table must not append the texts again:
    // their indices are their keys.
    if (idxViewTooLarge >= 0 && idxViewTooLarge < GlobalStrings->size() &&
        GlobalStrings->Builtin(idxViewTooLarge) == kViewTooLarge) {
        // The range test comes before Builtin, so a smaller, newer table is never read past its
        // end. If the text at that index differs, the table is another one and everything is added
        // again.
        return;
    }
    // Add returns the index of the text it appended; each later text's index depends on how many
    // came before it.
    idxFrameCount = GlobalStrings->Add(QStringLiteral("Frame count"));
    idxMovieDuration = GlobalStrings->Add(QStringLiteral("Movie duration"));
    idxMovieSize = GlobalStrings->Add(QStringLiteral("Movie size"));
    idxEstimatedTime = GlobalStrings->Add(QStringLiteral("Estimated time"));
    idxStart = GlobalStrings->Add(QStringLiteral("Start"));
    idxStop = GlobalStrings->Add(QStringLiteral("Stop"));
    idxTools = GlobalStrings->Add(QStringLiteral("Tools"));
    idxEditRecording = GlobalStrings->Add(QStringLiteral("Edit Mandelbrot recording"));
    idxSaveRecording = GlobalStrings->Add(QStringLiteral("Save the recording ?"));
    idxAviParameters = GlobalStrings->Add(QStringLiteral("AVI parameters"));
    idxAviFileExists = GlobalStrings->Add(QStringLiteral("Avi file already exists. Overwrite ?"));
    idxBadFrameTime = GlobalStrings->Add(
        QStringLiteral("The frame time must be a whole number of milliseconds from 1 to 2000."));
    idxBadZoomRate = GlobalStrings->Add(QStringLiteral("The zoom rate must be a number above 1."));
    idxNoMovieName = GlobalStrings->Add(QStringLiteral("Please give the movie a file name."));
    idxViewTooLarge = GlobalStrings->Add(kViewTooLarge);
    // Each list's names follow one another; the first one's index finds
    // them all.
    const auto names = [](std::initializer_list<const char*> texts) {
        // Starts at -1, so an empty list would give -1. Only the first Add sets it; later ones
        // leave it.
        int first = -1;
        for (const char* text : texts) {
            const int index = GlobalStrings->Add(QString::fromUtf8(text));
            // For example, "Zoom out" is found at idxZoomDirectionNames + 1, and the fifteenth
            // palette name at idxPaletteNames + 14.
            first = first < 0 ? index : first;
        }
        return first;
    };
    idxComputeModeNames = names({"Auto", "Integer", "Double", "Extended", "Perturbation"});
    idxZoomDirectionNames = names({"Zoom in", "Zoom out"});
    idxZoomModeNames = names({"Normal", "Progressive", "To the border"});
    idxPaletteNames =
        names({"Default", "Deep blue", "Deep blue 64", "Blue", "Red", "Green", "Black", "Grey",
               "Grey 64", "Chromatic 64 soft", "Chromatic 64 sharp", "Chromatic 36 soft",
               "Chromatic 36 sharp", "Chromatic 16", "Chromatic 16 bis"});
    idxZoomFactorNames = names({"×2", "×3", "×4", "×8", "×16", "×32"});
    // Two placeholders: %1 for x and %2 for y.
    idxPointerPosition = GlobalStrings->Add(QStringLiteral("x = %1   y = %2"));
    idxMagnification = GlobalStrings->Add(QStringLiteral("Magnification ×%1"));
    idxMinibrotSearch = GlobalStrings->Add(QStringLiteral("Looking for the nearest minibrot…"));
    idxMinibrotFound = GlobalStrings->Add(QStringLiteral("Minibrot of period %1"));
    idxMinibrotNotFound =
        GlobalStrings->Add(QStringLiteral("No minibrot was found near the view."));
    idxMinibrotStopped =
        GlobalStrings->Add(QStringLiteral("The search for a minibrot was stopped."));
    idxLargePicture = GlobalStrings->Add(QStringLiteral("Save large picture"));
    idxLargePictureSaving = GlobalStrings->Add(QStringLiteral("Saving large picture…"));
    // Its own entry, apart from the lists above, because it stands first among the supersampling
    // choices.
    idxNoSupersampling = GlobalStrings->Add(QStringLiteral("None"));
    idxLargePictureNoFile = GlobalStrings->Add(QStringLiteral("Name the PNG file to write."));
    idxLargePictureNotPng = GlobalStrings->Add(
        QStringLiteral("A large picture is written as PNG: the file name must end in .png."));
}
