set(LINK_WORKER_SOURCES frames.cpp frame_parser.cpp page_transfers.cpp verified_write.cpp communication.cpp
    handover.cpp device_session.cpp)
