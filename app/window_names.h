// The names by which the program's objects are found, by the program itself
// and from other processes: the single-instance mutex and the two window
// classes.
#pragma once

// Deliberate: see docs/DESIGN.md, "The mutex name mutexTVRINEK".
inline constexpr char kMutexName[] = "mutexTVRINEK";
inline constexpr char kMainClassName[] = "classTAVRINEK";
inline constexpr char kGridViewClassName[] = "classSCRWND";
