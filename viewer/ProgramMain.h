// ProgramMain.h: the viewer's start-up: the application, the four forms and their places.
#pragma once

#include <QSize>

#include "FileRoutines.h"

// The program's entry: initialises the image library and the application, titles it
// "VRX QSH file Viewer", takes the program folder's lock (a second viewer in the same folder is
// told so and ends), creates and places the forms and runs until the main form closes.
int ProgramMain(const char* ProgramPath);

// Creates MainForm, ZoomView, AboutBox and DetailsDlg in that order; MainForm's creation runs
// its FormCreate. DestroyForms deletes them in reverse and empties the viewer's state.
void CreateForms();
void DestroyForms();

// The zoom window's size: the screen's, at most 660 by 560.
QSize ZoomWindowSize(QSize Screen);
// Centres the main form on the primary screen and puts the zoom window at its top-left corner,
// its outer size (frame included, once the window system has framed it) ZoomWindowSize's.
void PlaceForms();

// Told by a second viewer that finds the program folder held.
extern const char* const kAlreadyRunning;

// Takes the program folder's lock for this viewer. When another viewer holds it, says so in a
// plain box captioned with the application's title and answers false: this viewer must end
// before it touches any working file or setting.
bool ClaimProgramFolder(platform::TFolderLock& Lock);
