# OpenSSL's libcrypto is the reference of AESBench (Debian's libssl-dev).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(AESBench PRIVATE OpenSSL::Crypto)
