// The view's movies: a script played into a movie, and the zoom out to the
// border of the set. Every finished picture is a frame while AviActive.
#include "dsmandel.h"
#include "tiledstill.h"

#include <algorithm>

void TDSMandel::SetAviActive(bool value) {
    if (value == AviActive) {
        return;
    }
    AviActive = value;
    if (!value) {
        EndMovieAfterPicture = false;
        CloseAvi();
    }
}

void TDSMandel::RecordingToAvi() {
    if (EvalStrings.isEmpty()) {
        return;
    }
    ScriptIndex = 0;
    ScriptErrorLine = 0;
    Playing = true;
    ++ScriptRun;
    ScriptYielded = false;
    SetAviActive(true);
    SavedZoomMode = ZoomMode;
    ZoomMode = zmProgressive;
    ScriptStep();
}

void TDSMandel::ZoomOutToAvi() {
    Playing = false;
    SetAviActive(true);
    SavedZoomMode = ZoomMode;
    ZoomMode = zmToBorder;
    ZoomDirection = zdOut;
    ZoomAtCenter();
}

QImage TDSMandel::MovieFrame() const {
    return MovieSupersample > 1 ? BoxFiltered(Image, MovieSupersample) : Image;
}

void TDSMandel::WriteAviFrame() {
    if (!AviOpened) {
        OpenAvi();
    }
    AviWriter.AddMovieFrame(MovieFrame());
    AviFrameCount += 1;
}

void TDSMandel::OpenAvi() {
    AviWriter.SetFileName(AviFileName);
    const int n = std::max(MovieSupersample, 1);
    AviWriter.SetWidth(ImageWidth / n);
    AviWriter.SetHeight(ImageHeight / n);
    AviWriter.SetFrameTime(AviBitrate);
    AviWriter.SetWavFileName(QString());
    AviWriter.SetStretch(false);
    AviWriter.SetOnTheFly(true);
    AviWriter.BeginMovie(MovieFrame());
    AviFrameCount = 0;
    AviOpened = true;
}

void TDSMandel::CloseAvi() {
    EndAviSession();
    AviWriter.RequestFinish();
    AviWriter.FinishMovie();
}

void TDSMandel::EndAviSession() {
    AviOpened = false;
    ZoomMode = SavedZoomMode;
}
