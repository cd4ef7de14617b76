#pragma once

// What every process that draws with OpenGL sets before its QGuiApplication
// exists: one share group for all contexts (the engine's textures, buffers and
// programs are used by every pane's context) and 4.3 core as the default
// format of every context and OpenGL window.
void prepareOpenGL();
