// The unit that carries the shared precompiled header (cmake/precompiled.h).
