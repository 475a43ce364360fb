// stb_image's decoder, compiled from Debian's header for the Windows build, where
// Debian has no compiled libstb to link (the Linux build links that one). Only this
// file defines the implementation; the reader (grey_picture_file.cc) includes the
// header alone.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
