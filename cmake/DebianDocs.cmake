# Run by cpack on the staging tree before it is packed: the manual page is
# compressed, and the changelog added compressed, as Debian's policy asks,
# with gzip -9n (no name or time stamp inside, so the same sources give the
# same package). The paths come from the project's CPack configuration.
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
execute_process(COMMAND gzip -9nf "${staged}/${SEALCHAT_MANDIR}/man1/sealchat.1"
                COMMAND_ERROR_IS_FATAL ANY)
file(COPY_FILE "${SEALCHAT_PACKAGE_CHANGELOG}" "${staged}/${SEALCHAT_DOCDIR}/changelog")
execute_process(COMMAND gzip -9nf "${staged}/${SEALCHAT_DOCDIR}/changelog"
                COMMAND_ERROR_IS_FATAL ANY)
