# What the Windows cross build (cmake/mingw-w64-x86_64.cmake) uses in place of pkg-config's
# Linux libraries: WinHTTP from the system, and a zip.

# Windows system libraries vorn_core calls into.
set(VORN_WINDOWS_LIBRARIES winhttp advapi32 shell32)

# ---- vorn-1.0.0-windows-x86_64.zip: vorn.exe and the README, made by cpack ------------------

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME vorn-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_STRIP_FILES ON)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)
include(CPack)
