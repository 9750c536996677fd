# product_files/: what the update and uninstall roads share about the
# product's own files: which entries of the product folder are its own, the
# names of what interrupted runs leave behind, and finding and removing them
# without following a link.
list(APPEND PURE_SOURCES
     product_files/leftover_names.cpp
     product_files/product_entries.cpp)
list(APPEND PURE_TESTS
     product_files/leftover_names_test.cpp
     product_files/product_entries_test.cpp)
list(APPEND WIN_SOURCES
     product_files/folder_removal.cpp
     product_files/leftover_files.cpp)
