set(LINK_PORT_SOURCES port_setup.cpp)
