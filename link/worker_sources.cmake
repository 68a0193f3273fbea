set(LINK_WORKER_SOURCES frames.cpp frame_parser.cpp page_transfers.cpp communication.cpp
    gui_handover.cpp)
