# What the Windows installer carries of the build: the two programs and the command line's picture module
# beside them. scripts/windows.sh adds Qt's DLLs and plugins and the MinGW runtime, and makes the
# installer with NSIS (packaging/windows/installer.nsi).
install(TARGETS km7420t-tool km7420t-cli RUNTIME DESTINATION .)
install(TARGETS km7420t-cli-plot LIBRARY DESTINATION . RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION . RENAME copyright.txt)
# The window opens no console of its own.
set_target_properties(km7420t-tool PROPERTIES WIN32_EXECUTABLE ON)
