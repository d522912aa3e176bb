<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" sourcelanguage="en">
<context>
    <name>ToviClientUtil</name>
    <message>
        <source>The service is experiencing issues, Please try again later(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enable AI rights to use this feature(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are too many devices associated with the current account. Please log out from some devices and try again(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Too many devices are currently using this account, Please log out from some devices and try again(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is a high volume of people in the queue. Please try again later(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I am still studying and cannot analyze this document for the time being, please try to adjust the content or using a different document(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I am still studying and cannot analyze this data for the time being, please try to using a different dataset(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I am still studying constantly and cannot answer this question for the time being, please try to ask again(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please upload a document with more than 100 words(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please upload documents within 500 pages(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please upload documents within 80 MB(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please shorten the question and try again(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please upload files in docx format, images, or PDFs without encryption(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reserve an error code, there is no logic to trigger(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The account may be experiencing issues. Please retry or contact customer service(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The current account is involved in a serious violation and has been banned from using Lumo AI(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Service error, please try again(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The service is experiencing issues, please try again later or contact customer service(%1)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
