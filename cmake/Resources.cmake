# Built-in data (files under resources/) is compiled into the library as byte arrays.
file(GLOB ORVALITH_RESOURCE_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/*)
set(ORVALITH_RESOURCE_OUT ${CMAKE_CURRENT_BINARY_DIR}/generated/Resources.cpp)
add_custom_command(OUTPUT ${ORVALITH_RESOURCE_OUT}
  COMMAND ${CMAKE_COMMAND} -DOUT=${ORVALITH_RESOURCE_OUT} -DDIR=${CMAKE_CURRENT_SOURCE_DIR}/resources
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/EmbedResources.cmake
  DEPENDS ${ORVALITH_RESOURCE_FILES} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/EmbedResources.cmake
  COMMENT "Embedding built-in resources")
target_sources(orvalith_objects PRIVATE ${ORVALITH_RESOURCE_OUT})
