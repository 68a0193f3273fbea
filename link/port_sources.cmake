# Device discovery and port set-up.
set(LINK_PORT_SOURCES port_setup.cpp device_list.cpp device_findings.cpp)
