# zk_source_date_epoch(out source_dir): the time that reproducible artefacts
# (the zip's entries, the installer's summary) carry, in seconds since 1970:
# $SOURCE_DATE_EPOCH when it is set, else the commit time of the checkout in
# source_dir, else empty (the artefact then carries the time it was made).
function(zk_source_date_epoch out source_dir)
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(epoch STREQUAL "")
    find_program(_zk_git git)
    if(_zk_git)
      execute_process(COMMAND ${_zk_git} -C ${source_dir} log -1 --format=%ct
        RESULT_VARIABLE rc OUTPUT_VARIABLE commit_time ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(rc EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
        set(epoch ${commit_time})
      endif()
    endif()
  endif()
  set(${out} "${epoch}" PARENT_SCOPE)
endfunction()
