# Run before a Qt Quick Test program: its per-user configuration starts empty (a first start), or
# as the given configuration file, whatever an earlier run stored.
# cmake -DCONFIG_DIR=<dir> [-DCONFIG_FILE=<config.json>] -P ResetQmlHome.cmake
file(REMOVE_RECURSE "${CONFIG_DIR}")
file(MAKE_DIRECTORY "${CONFIG_DIR}")
if(CONFIG_FILE)
    file(COPY_FILE "${CONFIG_FILE}" "${CONFIG_DIR}/config.json")
endif()
