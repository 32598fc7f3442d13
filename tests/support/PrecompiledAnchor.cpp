// Nothing of its own: the source the test programs' and the benchmarks'
// precompiled headers are made beside (see PW_PCH in cmake/Modules.cmake).
