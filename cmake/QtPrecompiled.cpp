// Compiles the shared precompiled header of the window-side libraries; holds no code.
