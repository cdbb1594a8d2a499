# The test peer builds AES blocks with OpenSSL's libcrypto (Debian's libssl-dev).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(${exe} PRIVATE OpenSSL::Crypto)
# After the tests of this directory are discovered, some of them are marked to run alone.
cmake_language(EVAL CODE "cmake_language(DEFER CALL set_property DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
                          [[${CMAKE_CURRENT_LIST_DIR}/serial.cmake]])")
