#ifndef PRISMO_SHADERS_INIT_RAND_KEYS_H
#define PRISMO_SHADERS_INIT_RAND_KEYS_H
// Key words of the TEA-based hash `initRand`. Plain defines so that the HLSL programs and the C++ side (tests'
// references) read the same values from this one file; changing them changes every dither pattern.
#define PRISMO_INIT_RAND_K0 0x5BD1E995u
#define PRISMO_INIT_RAND_K1 0x27D4EB2Fu
#define PRISMO_INIT_RAND_K2 0x165667B1u
#define PRISMO_INIT_RAND_K3 0x85EBCA77u

#endif
