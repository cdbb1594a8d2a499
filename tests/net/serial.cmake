# Read by CTest after the discovered tests: the reliability runs check time limits (deliveries,
# closing hostile connections), so nothing else runs beside them.
set_tests_properties(NetReliabilityThreadsTest.EightClientsAndAHostilePeer
                     NetReliabilityThreadsTest.SevenClientsAndALoggedInHostilePeer PROPERTIES RUN_SERIAL TRUE)
