# The test peer builds AES blocks with OpenSSL's libcrypto (Debian's libssl-dev).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(${exe} PRIVATE OpenSSL::Crypto)
