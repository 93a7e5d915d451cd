# quorvex_embed_text(TARGET target INPUT file SYMBOL kName NAMESPACE ns HEADER name.hpp
#                    [SUBSTITUTE])
# Generates `name.hpp` (included as "generated/name.hpp") holding the file's text as the
# constant `ns::kName`, regenerated whenever the file changes. With SUBSTITUTE, @NAME@
# placeholders are replaced by the product variables (name, version, identifier, page origin).
function(quorvex_embed_text)
    cmake_parse_arguments(EMBED "SUBSTITUTE" "TARGET;INPUT;SYMBOL;NAMESPACE;HEADER" "" ${ARGN})
    set(output_dir ${CMAKE_BINARY_DIR}/generated/generated)
    set(output ${output_dir}/${EMBED_HEADER})
    set(substitution)
    if(EMBED_SUBSTITUTE)
        set(substitution -DSUBSTITUTE=ON -DPROJECT_VERSION=${PROJECT_VERSION}
            "-DQUORVEX_PRODUCT_NAME=${QUORVEX_PRODUCT_NAME}"
            -DQUORVEX_IDENTIFIER=${QUORVEX_IDENTIFIER}
            -DQUORVEX_PAGE_ORIGIN=${QUORVEX_PAGE_ORIGIN})
    endif()
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${EMBED_INPUT} -DOUTPUT=${output} -DSYMBOL=${EMBED_SYMBOL}
                -DNAMESPACE=${EMBED_NAMESPACE} ${substitution}
                -P ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
        DEPENDS ${EMBED_INPUT} ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
        COMMENT "Embedding ${EMBED_HEADER}")
    target_sources(${EMBED_TARGET} PRIVATE ${output})
    target_include_directories(${EMBED_TARGET} PRIVATE ${CMAKE_BINARY_DIR}/generated)
endfunction()
