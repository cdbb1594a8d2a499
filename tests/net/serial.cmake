# Read by CTest after the discovered tests: the reliability runs check time limits (deliveries,
# closing hostile connections), and the slow-client run how far a ring fills while the slow peer
# lags, so nothing else runs beside them.
set_tests_properties(NetReliabilityThreadsTest.EightClientsAndAHostilePeer
                     NetReliabilityThreadsTest.SevenClientsAndALoggedInHostilePeer
                     NetClientThreadsTest.SlowClientFillsOnlyItsOwnRing PROPERTIES RUN_SERIAL TRUE)
